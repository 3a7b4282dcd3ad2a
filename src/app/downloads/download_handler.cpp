// The main window's download hook: the pure decisions of download_names.cpp, and the notification.
#include "app/downloads/download_handler.hpp"
#include "app/log.hpp"
#include "app/notify.hpp"
#include "shell/window.hpp"

namespace zelqa::app {

// download_destination cleans the name, creates the folder and reserves the path in one go. The
// string returned here must come back as chosen_path, since release() finds the reservation by
// comparing paths.
std::optional<std::string> on_download_requested(shell::App&, DownloadReservations& reservations,
                                                 const shell::DownloadRequested& event) {
    return download_destination(event.proposed_path, DownloadEnvironment::from_process(),
                                reservations)
        .string();
}

void on_download_finished(shell::App& app, DownloadReservations& reservations,
                          const shell::DownloadFinished& event) {
    // Released whether the download succeeded or failed; otherwise later downloads of the same
    // name would keep being given a numbered one.
    if (event.chosen_path) reservations.release(*event.chosen_path);
    if (event.dropped) log_line("a download ended without a result; it is reported as failed");
    const auto notice = download_finished_notice(
        event.success ? DownloadResult::succeeded : DownloadResult::failed,
        event.path ? std::optional<std::string_view>(*event.path) : std::nullopt);
    notify(app, notice.title, notice.body);
}

} // namespace zelqa::app
