#pragma once

// Lets the events already waiting in the UI event queue run. Handlers that call it must
// re-read everything they hold afterwards: windows may have been closed meanwhile.
class EventPump {
public:
    virtual ~EventPump() = default;
    virtual void processPending() = 0;
};
