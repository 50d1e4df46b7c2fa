#pragma once

// A non-visual part that raises events: the sender its events name. Whoever holds a part
// keeps it alive (by value or unique_ptr); a part is never copied.
class TComponent {
public:
    TComponent() = default;
    virtual ~TComponent() = default;
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;
};
