// Live clients of the signal buffer for `marrowickHost acquire --live-clients
// N`: each one an observer of the engine's signal buffer service on a thread
// of its own, as a display window is, that takes every spectrum and every
// signal the service announces while the run goes on (a copy of the stream's
// latest spectrum, all the points of the signal) and counts what it took.
// They stand for the windows an operator keeps open on a running
// acquisition, so that the road is measured with them.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "BrolSignalBuffer.h"
#include "comPtr.h"
#include "connectionPoint.h"
#include "executor.h"

class LiveSignalClients {
  public:
    struct Counts {
        uint64_t spectra = 0;      // spectrum copies taken
        uint64_t signalPoints = 0; // points of the signals taken, summed over the takes
        uint64_t signals = 0;      // signal takes
        uint64_t failed = 0;       // announcements whose take the service refused
    };

    // `service`: the signal buffer service (its view and connection point);
    // no client comes up when it answers neither.
    LiveSignalClients(IUnknown* service, int count);
    ~LiveSignalClients(); // unadvised; their threads end
    LiveSignalClients(const LiveSignalClients&) = delete;
    LiveSignalClients& operator=(const LiveSignalClients&) = delete;

    int count() const { return static_cast<int>(clients_.size()); }
    Counts counts() const; // summed over the clients

    struct Tally; // one client's counts, kept by its sink

  private:
    struct Client;
    std::vector<std::unique_ptr<Client>> clients_;
};
