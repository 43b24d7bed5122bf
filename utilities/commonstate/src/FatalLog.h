#pragma once
// The module's only log lines are rare Fatal ones (a panic in a private state,
// an unbalanced stack): each goes through a "Commonstate" logger made for that
// one line and deleted after it. Never throws.

void LogFatal(const char* format, ...) __attribute__((format(printf, 1, 2)));
