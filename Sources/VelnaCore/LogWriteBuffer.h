// SQLite's files, with the writes to each write-ahead log gathered into large ones before they reach the
// system.
#pragma once

// Makes it the default for every connection opened after it; once is enough, and later calls do nothing.
// False when SQLite refused it: connections then go straight to the system's files, as before.
bool useLogWriteBuffer();
