// The main window's download hook: the pure decisions of downloads.cpp, and the notification.
#include "downloads.hpp"
#include "notify.hpp"
#include "platform/window.hpp"

namespace zelqa {

std::optional<std::string> on_download_requested(platform::App&, DownloadReservations& reservations,
                                                 const platform::DownloadRequested& event) {
    return download_destination(event.proposed_path, DownloadEnvironment::from_process(), reservations).string();
}

void on_download_finished(platform::App& app, DownloadReservations& reservations,
                          const platform::DownloadFinished& event) {
    // The release does not depend on event.success, so a failed download gives its path back too;
    // with no chosen path there is nothing to release.
    if (event.chosen_path) reservations.release(*event.chosen_path);
    // The notice is worded from event.path, a separate field from the chosen path released above,
    // and may be given no path.
    const auto notice = download_finished_notice(
        event.success ? DownloadResult::succeeded : DownloadResult::failed,
        event.path ? std::optional<std::string_view>(*event.path) : std::nullopt);
    notify(app, notice.title, notice.body);
}

}  // namespace zelqa
