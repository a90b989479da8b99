/*
 * Keeps one process-wide status channel. create builds the instance once, and setWorkerEvent keeps
 * the latest event, writing notices, data and progress markers to pout() and failures and
 * completion to standard error. The destructor frees the last event and clears the instance
 * pointer.
 */
#include "SimulationMessaging.h"

#include <iostream>

#include "EbKitImpl.h"

SimulationMessaging* SimulationMessaging::m_inst = nullptr;

SimulationMessaging::~SimulationMessaging()
{
    delete currentEvent;
    if (m_inst == this) {
        m_inst = nullptr;
    }
}

void SimulationMessaging::create()
{
    if (m_inst == nullptr) {
        m_inst = new SimulationMessaging();
    }
}

void SimulationMessaging::setWorkerEvent(WorkerEvent* event)
{
    if (m_inst == nullptr) {
        delete event;
        throw "SimulationMessaging is not initialized";
    }
    if (event == nullptr) {
        return;
    }
    // Only a different event frees the old one, so passing the same pointer again reports it
    // without deleting it.
    if (currentEvent != event) {
        delete currentEvent;
    }
    currentEvent = event;
    switch (event->kind) {
    case EVENT_NOTICE:
        pout() << event->message << std::endl;
        break;
    case EVENT_DATA:
        pout() << "[[[data:" << event->time << "]]]";
        break;
    case EVENT_PROGRESS:
        // The fraction is printed as a percent, e.g. 0.25 gives "[[[progress:25%]]]".
        pout() << "[[[progress:" << event->progress * 100.0 << "%]]]";
        break;
    case EVENT_FAILURE:
        std::cerr << event->message << std::endl;
        break;
    case EVENT_COMPLETED:
        std::cerr << "Simulation Complete in Main() ... " << std::endl;
        break;
    default:
        break;
    }
}
