// The Elasticsearch client: conditions, sort terms, queries and the
// connection to a server list.
#pragma once

#include "Conditions.h"
#include "ElasticConnection.h"
#include "Query.h"
