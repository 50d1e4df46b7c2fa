/*
 * Hands out blocks of sequence numbers under one process-wide mutex. There are eight blocks of
 * 8192 numbers from TIdIcmpClient::kFirstSequence, and each remembers where its last holder
 * stopped. A lease takes the lowest free block when it is constructed and, when destroyed, frees
 * it and stores the number given to ContinueAt.
 */
#include "EchoSequenceLease.h"

#include <array>
#include <mutex>

#include "IdIcmpClient.h"

namespace {

struct Block {
    bool held = false;
    uint16_t next = 0;
};

std::mutex& Lock() {
    static std::mutex lock;
    return lock;
}

std::array<Block, EchoSequenceLease::kBlocks>& Blocks() {
    static std::array<Block, EchoSequenceLease::kBlocks> blocks = [] {
        std::array<Block, EchoSequenceLease::kBlocks> b{};
        for (size_t i = 0; i < b.size(); ++i)
            b[i].next = uint16_t(TIdIcmpClient::kFirstSequence + i * EchoSequenceLease::kBlockSize);
        return b;
    }();
    return blocks;
}

} // namespace

EchoSequenceLease::EchoSequenceLease() {
    const std::lock_guard<std::mutex> guard(Lock());
    auto& blocks = Blocks();
    // More commands at once than blocks: the last block is shared rather than refusing a run.
    block_ = blocks.size() - 1;
    for (size_t i = 0; i < blocks.size(); ++i)
        if (!blocks[i].held) {
            block_ = i;
            break;
        }
    blocks[block_].held = true;
    // Without a ContinueAt call, next_ stays at first_, and the block's next holder starts from
    // the same number.
    first_ = next_ = blocks[block_].next;
}

EchoSequenceLease::~EchoSequenceLease() {
    const std::lock_guard<std::mutex> guard(Lock());
    auto& block = Blocks()[block_];
    block.held = false;
    block.next = next_;
}
