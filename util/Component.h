#pragma once

#include <string>

// A named, non-visual part with an owner. The owner keeps its parts alive (by value or
// unique_ptr); the pointer only tells who that is, for event senders and debugging.
class TComponent {
public:
    explicit TComponent(TComponent* AOwner = nullptr) : Owner(AOwner) {}
    virtual ~TComponent() = default;
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    TComponent* Owner;
    std::string Name;
};
