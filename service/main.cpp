// plumdial-service: Plumdial's local calendar and identity service.
#include <cstdio>
#include <span>
#include <string_view>
#include <vector>

#include "app/build_info.hpp"
#include "app/import_command.hpp"
#include "app/options.hpp"
#include "app/run.hpp"
#include "common/log.hpp"

int main(int argc, char **argv) {
  using namespace plumdial;
  // The views point into argv, which lasts as long as the process, so nothing is copied.
  std::vector<std::string_view> args(argv + 1, argv + argc);
  // "import" counts only as the first argument; the word itself is dropped before the rest is
  // passed on.
  if (!args.empty() && args.front() == "import") {
    return app::run_import(std::span<const std::string_view>(args).subspan(1));
  }
  auto parsed = app::parse_options(args, app::service_version());
  if (auto *exit = std::get_if<app::ExitNow>(&parsed)) {
    // Text that comes with code 0 goes to stdout, where it can be piped; failures go to the log.
    if (exit->code == 0) {
      std::fputs(exit->text.c_str(), stdout);
    } else {
      log_line(exit->text);
    }
    return exit->code;
  }
  return app::run_service(std::get<app::Options>(parsed), app::service_version());
}
