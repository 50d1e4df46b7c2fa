#pragma once

#include <string>
#include <string_view>

// Names come from users, /etc/hosts and DNS answers as bytes, not as text. Where the output
// must be UTF-8 (JSON, Prometheus's label values) such bytes are kept visible rather than
// dropped or refused: every byte that does not start a well-formed UTF-8 sequence (a stray
// continuation, an overlong form, a surrogate, a code point past U+10FFFF, a cut sequence)
// becomes the four characters "\xHH". Text that is UTF-8 already comes back unchanged.
std::string ValidUtf8(std::string_view bytes);

// Whether `bytes` are well-formed UTF-8 in the strict sense above.
bool IsValidUtf8(std::string_view bytes);
