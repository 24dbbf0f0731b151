/*
 * Turns error numbers and kinds of file into Italian wording for messages. An error number is
 * looked up in a constant table, and one without a row still gets a text built from its symbol and
 * number, so errorText gives a non-empty result for any int. Kinds go through a switch instead.
 * Both functions depend on their argument alone: they neither read errno nor change shared state,
 * and the wording does not follow the process locale.
 */
#include "sys/error_text.h"

#include <cerrno>
#include <cstring>

namespace sys {

namespace {

// One row of the table. Rows are found by comparing numbers, so their order is free; if two rows
// had the same number, the first would win. That matters for errno names that share a value, as
// EAGAIN and EWOULDBLOCK do on Linux.
struct ErrorWords {
    int error;
    // Points to a string literal, which lives as long as the program. The words start in lower
    // case and have no final stop, so that they can follow other text in a message.
    const char* words;
};

// Every reason a program that reads, writes and names files can meet, and
// the few of pipes, terminals and connections that reach its messages.
constexpr ErrorWords Table[] = {
    {EPERM, "operazione non permessa"},
    {ENOENT, "file o cartella inesistente"},
    {ESRCH, "processo inesistente"},
    {EINTR, "chiamata di sistema interrotta"},
    {EIO, "errore di input/output"},
    {ENXIO, "dispositivo o indirizzo inesistente"},
    {E2BIG, "lista degli argomenti troppo lunga"},
    {ENOEXEC, "formato dell'eseguibile non valido"},
    {EBADF, "descrittore di file non valido"},
    {ECHILD, "nessun processo figlio"},
    {EAGAIN, "risorsa temporaneamente non disponibile"},
    {ENOMEM, "memoria esaurita"},
    {EACCES, "permesso negato"},
    {EFAULT, "indirizzo non valido"},
    {ENOTBLK, "serve un dispositivo a blocchi"},
    {EBUSY, "dispositivo o risorsa occupati"},
    {EEXIST, "esiste già"},
    {EXDEV, "collegamento tra file system diversi"},
    {ENODEV, "dispositivo inesistente"},
    {ENOTDIR, "una parte del percorso non è una cartella"},
    {EISDIR, "è una cartella"},
    {EINVAL, "argomento non valido"},
    {ENFILE, "troppi file aperti nel sistema"},
    {EMFILE, "troppi file aperti"},
    {ENOTTY, "operazione non adatta al dispositivo"},
    {ETXTBSY, "file eseguibile in uso"},
    {EFBIG, "file troppo grande"},
    {ENOSPC, "spazio esaurito sul disco"},
    {ESPIPE, "posizionamento non possibile (una pipe?)"},
    {EROFS, "file system di sola lettura"},
    {EMLINK, "troppi collegamenti"},
    {EPIPE, "pipe interrotta: chi legge ha chiuso"},
    {EDOM, "argomento fuori dal dominio"},
    {ERANGE, "risultato fuori dall'intervallo"},
    {EDEADLK, "si eviterebbe uno stallo delle risorse"},
    {ENAMETOOLONG, "nome troppo lungo"},
    {ENOLCK, "nessun blocco disponibile"},
    {ENOSYS, "funzione non implementata"},
    {ENOTEMPTY, "cartella non vuota"},
    {ELOOP, "troppi livelli di collegamenti simbolici"},
    {ENODATA, "nessun dato disponibile"},
    {ETIME, "tempo scaduto"},
    {ENOLINK, "collegamento interrotto"},
    {EPROTO, "errore di protocollo"},
    {EOVERFLOW, "valore troppo grande per il tipo di dato"},
    {EBADFD, "descrittore di file in cattivo stato"},
    {EILSEQ, "sequenza di byte non valida o incompleta"},
    {EUSERS, "troppi utenti"},
    {ENOTSOCK, "non è un socket"},
    {EMSGSIZE, "messaggio troppo lungo"},
    {EPROTOTYPE, "tipo di protocollo errato per il socket"},
    {ENOPROTOOPT, "protocollo non disponibile"},
    {EPROTONOSUPPORT, "protocollo non supportato"},
    {EOPNOTSUPP, "operazione non supportata"},
    {EAFNOSUPPORT, "famiglia di indirizzi non supportata"},
    {EADDRINUSE, "indirizzo già in uso"},
    {EADDRNOTAVAIL, "indirizzo non disponibile"},
    {ENETDOWN, "la rete non è attiva"},
    {ENETUNREACH, "rete non raggiungibile"},
    {ECONNABORTED, "connessione interrotta"},
    {ECONNRESET, "connessione chiusa dall'altra parte"},
    {ENOBUFS, "spazio per i buffer esaurito"},
    {EISCONN, "il socket è già connesso"},
    {ENOTCONN, "il socket non è connesso"},
    {ETIMEDOUT, "tempo di connessione scaduto"},
    {ECONNREFUSED, "connessione rifiutata"},
    {EHOSTDOWN, "il computer remoto non è attivo"},
    {EHOSTUNREACH, "computer remoto non raggiungibile"},
    {EALREADY, "operazione già in corso"},
    {EINPROGRESS, "operazione in corso"},
    {ESTALE, "file remoto non più valido"},
    {EUCLEAN, "il file system va riparato"},
    {EREMOTEIO, "errore di input/output remoto"},
    {EDQUOT, "quota del disco esaurita"},
    {ENOMEDIUM, "nessun supporto nell'unità"},
    {EMEDIUMTYPE, "tipo di supporto errato"},
    {ECANCELED, "operazione annullata"},
    {EKEYEXPIRED, "chiave scaduta"},
    {EOWNERDEAD, "il proprietario è terminato"},
    {ENOTRECOVERABLE, "stato non recuperabile"},
    {ERFKILL, "operazione impedita da un blocco radio"},
    {EHWPOISON, "pagina di memoria guasta"},
};

}  // namespace

// The caller must save errno before doing anything that may change it, and pass the saved value.
// Zero has no row, so it is worded as an unknown error and not as success.
std::string errorText(int error) {
    // A linear scan is enough for a table this short, and it spares the rows from having to be
    // sorted.
    for (const ErrorWords& row : Table) {
        if (row.error == error) {
            return row.words;
        }
    }
    // A glibc extension that gives the symbol's name, not a description, and null for a number it
    // does not know.
    const char* symbol = ::strerrorname_np(error);
    // The symbol brings its own trailing space, so that leaving it out leaves no double space.
    // ENOTUNIQ, which has no row, gives "errore di sistema ENOTUNIQ (n. 76)" on common Linux
    // platforms, and 99999 gives "errore di sistema (n. 99999)".
    return std::string("errore di sistema ") + (symbol ? std::string(symbol) + " " : std::string()) + "(n. " +
           std::to_string(error) + ")";
}

// The words carry their article where they have one, so they fit into a sentence as they are. The
// result is a literal: the caller must not free it and may keep it.
const char* kindText(Kind kind) {
    // There is no default label, so that a compiler with switch warnings on can point out an
    // enumerator added without words.
    switch (kind) {
    case Kind::None:
        return "niente";
    case Kind::File:
        return "un file";
    case Kind::Folder:
        return "una cartella";
    case Kind::Link:
        return "un collegamento simbolico";
    case Kind::Pipe:
        return "una pipe con nome";
    case Kind::Device:
        return "un dispositivo";
    case Kind::Socket:
        return "un socket";
    case Kind::Other:
        return "un file di tipo sconosciuto";
    }
    // Reached only by a value that matches no case, such as an integer cast to Kind; without it
    // the function would end with no result, which is undefined behaviour.
    return "un file di tipo sconosciuto";
}

}  // namespace sys
