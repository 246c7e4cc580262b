#pragma once
// What each connection of the store sets for itself, the store's own and the one a bulk write opens apart
// (the journal mode is the file's, set once): commits synced only when the log is copied, no foreign keys,
// and a log that a bulk write let grow cut back to 64 MB once it starts over, rather than keep its size.
#define VELNA_CONNECTION_PRAGMAS                                                                             \
    "PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=OFF; PRAGMA journal_size_limit=67108864;"
