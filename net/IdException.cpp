/*
 * Builds the shown message from the error number and keeps the number.
 */
#include "IdException.h"

#include "IdSocketErrors.h"

EIdSocketError::EIdSocketError(int number)
    : EIdException(SocketErrorMessage(number)), number_(number) {}
