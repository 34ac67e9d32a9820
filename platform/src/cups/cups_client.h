// A connection to the print server and the few requests the service tool
// makes: list the queues, read one, pause and resume one.
#pragma once

#include <cups/cups.h>

#include <optional>
#include <string>
#include <vector>

#include "qtl/cups_queues.h"

namespace qtl::cups {

enum class RequestResult { Done, NotAllowed, NoSuchQueue, Failed };

class ServerConnection {
  public:
    // Connects to `server` (a host name or the path of a local socket); an
    // empty name is the configured server. Bounded: a server that does not
    // answer within a few seconds counts as absent.
    explicit ServerConnection(const std::string& server = {});
    ~ServerConnection();
    ServerConnection(const ServerConnection&) = delete;
    ServerConnection& operator=(const ServerConnection&) = delete;

    bool Connected() const { return http_ != nullptr; }
    // The server's name as given to the connection (for the resume record).
    const std::string& Server() const { return server_; }

    std::optional<std::vector<Queue>> Queues();
    std::optional<Queue> Find(const std::string& name);
    RequestResult Pause(const std::string& name, const std::string& reason);
    RequestResult Resume(const std::string& name);
    // The server's words for the last failure.
    std::string LastError() const;

  private:
    RequestResult Control(ipp_op_t operation, const std::string& name, const std::string& reason);

    std::string server_;
    http_t* http_ = nullptr;
};

}  // namespace qtl::cups
