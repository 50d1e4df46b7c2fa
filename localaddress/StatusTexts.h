#pragma once

#include <string>

// The status bar's texts about the local address.
inline const std::string kLocalAddressStatusPrefix = " Local IP address: ";
inline const std::string kOfflineStatusText = " Status: Offline";

inline std::string LocalAddressStatusText(const std::string& address) {
    return kLocalAddressStatusPrefix + address;
}
