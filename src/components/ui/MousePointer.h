#pragma once

// The application-wide mouse pointer.
class MousePointer {
public:
    virtual ~MousePointer() = default;
    virtual void setBusy() = 0;
    virtual void setDefault() = 0;
};
