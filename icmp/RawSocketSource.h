#pragma once

// Opens socket(AF_INET, SOCK_RAW, protocol). Returns the descriptor, or -1 with errno set.
int OpenRawSocket(int protocol);
