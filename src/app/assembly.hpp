#pragma once
namespace zelqa::app {
// Assembles the application and hands the main thread to the event loop. Never returns.
[[noreturn]] void run(int argc, char** argv);
} // namespace zelqa::app
