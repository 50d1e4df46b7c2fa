/*
 * Converts a UTF-8 domain name to ASCII through libidn2 and turns its failure codes into
 * RdapInputError.
 */
#include "RdapIdna.h"

#include <idn2.h>

#include <cstdlib>
#include <memory>

#include "RdapErrors.h"

namespace {

struct FreeIdn2 {
    void operator()(char* p) const { idn2_free(p); }
};

} // namespace

std::string DomainToAscii(const std::string& utf8Name) {
    char* out = nullptr;
    const int rc = idn2_to_ascii_8z(utf8Name.c_str(), &out, IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL);
    // Owned before rc is checked, so the buffer is freed whether the function throws or returns.
    std::unique_ptr<char, FreeIdn2> owned(out);
    if (rc != IDN2_OK)
        throw RdapInputError("'" + utf8Name + "' is not a valid domain name: " + idn2_strerror(rc) +
                             ".");
    return owned.get();
}
