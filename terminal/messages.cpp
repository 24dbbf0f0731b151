/*
 * Puts error codes, header facts and sizes into the Italian words shown on the terminal. The
 * functions keep no state of their own, but readerReason reads the LZ library's record of its
 * latest failure, so it has to be called before another LZ call can replace that. Codes and
 * methods without a wording here fall back to the library's text or to the bare number.
 */
#include "terminal/messages.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace terminal {

// Returns a phrase without a capital or a final stop, because callers put it after a colon. Take
// errno before making other calls, since they may change it.
std::string systemReason(int error) {
    switch (error) {
    case ENOENT:
        return "file inesistente";
    case EACCES:
    case EPERM:
        return "permesso negato";
    case ENOSPC:
        return "spazio esaurito sul disco";
    case EDQUOT:
        return "quota del disco esaurita";
    case EROFS:
        return "file system di sola lettura";
    case EISDIR:
        return "è una cartella";
    case ENOTDIR:
        return "una parte del percorso non è una cartella";
    case EIO:
        return "errore di input/output";
    case EFBIG:
        return "file troppo grande";
    case ENAMETOOLONG:
        return "nome troppo lungo";
    case EEXIST:
        return "esiste già";
    // Rarer errors get the C library's text, whose language follows the process's locale.
    default:
        return std::strerror(error);
    }
}

std::string readerReason() {
    const lz::Cause cause = lz::lastCause();
    switch (cause) {
    case lz::Cause::BadSignature:
        return "non è un file compresso da Microsoft (SZDD o KWAJ)";
    case lz::Cause::TruncatedHeader:
        return "l'intestazione del file compresso è troncata";
    case lz::Cause::UnknownMode:
        return "modalità di compressione sconosciuta";
    case lz::Cause::UnknownMethod:
        return "metodo di compressione sconosciuto";
    case lz::Cause::BadHeader:
        return "l'intestazione del file compresso è danneggiata";
    case lz::Cause::TruncatedData:
        return "i dati compressi sono troncati";
    case lz::Cause::TrailingData:
        return "i dati compressi proseguono oltre la loro fine";
    case lz::Cause::BadHuffmanTable:
        return "i dati compressi sono danneggiati (tabella di Huffman)";
    case lz::Cause::BadCode:
        return "i dati compressi sono danneggiati (codice di Huffman)";
    case lz::Cause::BadBlock:
        return "i dati compressi sono danneggiati (blocco MS-ZIP)";
    case lz::Cause::ReadFailed:
        // The detail is added only when there is one, so the message never ends in a dangling
        // colon.
        return "lettura non riuscita" + (lz::lastDetail().empty() ? "" : ": " + lz::lastDetail());
    case lz::Cause::OpenFailed:
        return "impossibile aprire il file" + (lz::lastDetail().empty() ? "" : ": " + lz::lastDetail());
    default:
        return lz::describeLastFailure();
    }
}

std::string formatName(const lz::HeaderFacts& facts) {
    switch (facts.format) {
    case lz::Format::Szdd:
        return "SZDD";
    case lz::Format::SzddQBasic:
        return "SZDD (QBasic)";
    case lz::Format::Kwaj:
        return "KWAJ";
    }
    // Reached only by a value outside the three cases above.
    return "?";
}

std::string methodName(const lz::HeaderFacts& facts) {
    if (facts.format == lz::Format::Szdd) {
        // The method of this format is a character code and not a small number: 65 shows as "A
        // (LZSS)".
        return std::string(1, char(facts.method)) + " (LZSS)";
    }
    if (facts.format == lz::Format::SzddQBasic) {
        return "LZSS";
    }
    static const char* const names[] = {"0 (nessuna)", "1 (XOR)", "2 (LZSS)", "3 (LZ+Huffman)", "4 (MS-ZIP)"};
    // The number is the index in the table, so the order of the names matters. A number past the
    // end is shown bare: 7 gives "7".
    return facts.method < std::size(names) ? names[facts.method] : std::to_string(facts.method);
}

std::string readableSize(std::uint64_t bytes) {
    char text[32];
    if (bytes < 1000) {
        std::snprintf(text, sizeof text, "%" PRIu64 " B", bytes);
    } else {
        // Units are powers of ten, not of 1024: 262144 gives "262,1 kB" and 1536000 gives "1,5
        // MB". From 1e9 upwards everything stays in GB.
        const double value = double(bytes);
        const char* unit = value < 1e6 ? "kB" : value < 1e9 ? "MB" : "GB";
        const double scaled = value < 1e6 ? value / 1e3 : value < 1e9 ? value / 1e6 : value / 1e9;
        std::snprintf(text, sizeof text, "%.1f %s", scaled, unit);
    }
    std::string shown = text;
    // printf writes the decimal point of the current locale; if that is a comma already, nothing
    // changes here.
    for (char& c : shown) {
        if (c == '.') {
            c = ',';
        }
    }
    return shown;
}

}  // namespace terminal
