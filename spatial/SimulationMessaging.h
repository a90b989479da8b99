#pragma once

#include <string>

constexpr int EVENT_NOTICE = 999;
constexpr int EVENT_DATA = 1000;
constexpr int EVENT_PROGRESS = 1001;
constexpr int EVENT_FAILURE = 1002;
constexpr int EVENT_COMPLETED = 1003;

/// One status report: its kind, the fraction of the run done, the simulation
/// time and a message (notices and failures only).
struct WorkerEvent {
    WorkerEvent(int kind, double progress, double time, const std::string& message = std::string())
        : kind(kind), progress(progress), time(time), message(message)
    {
    }
    int kind;
    double progress;
    double time;
    std::string message;
};

/// The single channel of status reports to the program that started the
/// solver: notices, data and progress markers, the failure text and the
/// completion line.
class SimulationMessaging {
public:
    virtual ~SimulationMessaging();
    SimulationMessaging(const SimulationMessaging&) = delete;
    SimulationMessaging& operator=(const SimulationMessaging&) = delete;

    /// Creates the singleton unless it exists.
    static void create();
    /// The singleton or none.
    static SimulationMessaging* getInstVar() { return m_inst; }

    /// Keeps the event (owned) as the current one and writes it by its kind;
    /// none writes nothing.
    void setWorkerEvent(WorkerEvent* event);
    WorkerEvent* getCurrentEvent() { return currentEvent; }

private:
    SimulationMessaging() = default;
    static SimulationMessaging* m_inst;
    WorkerEvent* currentEvent = nullptr;
};
