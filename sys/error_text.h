// The system's reasons in Italian words: one table for every message the
// program gives a user, whatever the user's locale (the program speaks
// Italian only, and the system's own messages follow the locale, or are
// English where it has no Italian).
#pragma once

#include <string>

#include "sys/path_query.h"

namespace sys {

// The reason an errno value gives, in Italian: "permesso negato", "spazio
// esaurito sul disco". A value the table does not hold is named by its
// symbol and number ("errore di sistema ENOKEY (n. 126)").
std::string errorText(int error);

// What kind of file a path names, in Italian, with its article: "una
// cartella", "una pipe con nome", "un dispositivo", "un socket".
const char* kindText(Kind kind);

}  // namespace sys
