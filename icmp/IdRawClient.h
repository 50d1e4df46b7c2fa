#pragma once

#include "IdRawBase.h"

// Publishes the receive timeout (default 0); no behaviour of its own.
class TIdRawClient : public TIdRawBase {
public:
    using TIdRawBase::TIdRawBase;
};
