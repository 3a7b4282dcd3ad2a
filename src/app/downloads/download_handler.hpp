#pragma once
#include <optional>
#include <string>

#include "app/downloads/download_names.hpp"

namespace zelqa::shell {
class App;
struct DownloadRequested;
struct DownloadFinished;
} // namespace zelqa::shell

namespace zelqa::app {

// The main window's download handler, in its two halves. A requested download always goes ahead,
// into the path given back; a finished one gives its path back and is announced by exactly one
// notification.
[[nodiscard]] std::optional<std::string> on_download_requested(
    shell::App& app, DownloadReservations& reservations, const shell::DownloadRequested& event);
void on_download_finished(shell::App& app, DownloadReservations& reservations,
                          const shell::DownloadFinished& event);

} // namespace zelqa::app
