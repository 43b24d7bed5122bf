// Loads keyspaces, column families and rows from a JSON text into a store:
//
// {"keyspaces": [{"name": "Agent", "strategy_class": "SimpleStrategy",
//   "strategy_options": {"replication_factor": "1"},
//   "column_families": [{"name": "Users", "column_type": "Standard",
//     "comparator_type": "UTF8Type", "subcomparator_type": ...,
//     "default_validation_class": "UTF8Type", "key_validation_class": ...,
//     "column_metadata": [{"name": "age", "validation_class": "LongType",
//                          "index_name": "age_idx"}],
//     "rows": [{"key": "a@v", "columns": {"Id": "a", "Age": 31}},
//              {"key": "k", "columns": [[1, "one"], [["x", 2], "composite name"]]},
//              {"key": "s", "super_columns": {"CALL": {"address_id": "1"}}}]}]}]}
//
// Keys, names and values: a string is its bytes, an integer its LongType
// eight bytes, an array a composite of such components. Columns (and super
// columns) are an object of names or an array of [name, value] pairs; the
// values of a counter family are the counts. Rows get timestamp 0, so any
// later client write replaces them.
#pragma once

#include <string>

#include "Store.h"

namespace memcassandra {

// Throws std::runtime_error naming what is wrong; the store keeps what was
// loaded before the fault.
void LoadFixture(CStore& store, const std::string& jsonText);

}  // namespace memcassandra
