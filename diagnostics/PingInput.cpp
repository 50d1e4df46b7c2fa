/*
 * Copies ReadTarget's host part and tail into PingInput, flagging a range and, from its form, a
 * whole range.
 */
#include "PingInput.h"

#include "Target.h"

PingInput SplitPingInput(const std::string& input) {
    const Target target = ReadTarget(input);
    PingInput result;
    result.hostPart = target.hostPart;
    result.rangeTail = target.rangeTail;
    result.scanMode = target.IsRange();
    result.wholeSubnet = target.form == Target::Form::WholeRange;
    return result;
}
