#pragma once

#include <string>

// The ASCII form (A-labels) of a domain name typed in any script, by the system's IDNA
// library (IDNA 2008 with the UTS #46 mapping, so "München.DE" and "münchen.de" are the same
// name). Throws RdapInputError naming the library's reason when the name cannot be one.
std::string DomainToAscii(const std::string& utf8Name);
