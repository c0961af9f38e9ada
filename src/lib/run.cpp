/*
 * Starts the program. run() registers the shell services on a Builder, adds a trusted certificate
 * when a test CA file is set, builds the AppContext on a separate thread with a large stack, and
 * passes that context to the event loop. build_on_startup_thread shares one StartupWork record
 * with that thread: the assets go in, and the context is read back only after the join.
 */
#include "src/lib/run.h"

#include <cstring>
#include <optional>
#include <string>

#include "config/settings.h"
#include "shell/app/builder.h"
#include "shell/app/deep_link_service.h"
#include "shell/app/dialog_service.h"
#include "shell/app/opener_service.h"
#include "shell/app/single_instance_service.h"
#include "shell/app/updater_service.h"
#include "shell/app/window_state_service.h"
#include "src/lib/second_instance.h"
#include "src/lib/setup.h"

namespace quillory {
namespace {

// The context stays empty until the start-up thread has run build_app_context.
struct StartupWork {
  EmbeddedAssetTable assets;
  std::optional<AppContext> context;
};

void* startup_thread_main(void* data) {
  auto* work = static_cast<StartupWork*>(data);
  pthread_setname_np(pthread_self(), "quillory-start");
  work->context.emplace(build_app_context(std::move(work->assets)));
  return nullptr;
}

// Fails only when the attributes cannot be set, which would be a bug.
pthread_attr_t startup_thread_attributes() {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, STARTUP_THREAD_STACK_SIZE);
  return attributes;
}

}  // namespace

AppContext build_on_startup_thread(EmbeddedAssetTable assets, const ThreadCreate& create) {
  StartupWork work{std::move(assets), std::nullopt};
  pthread_attr_t attributes = startup_thread_attributes();
  pthread_t thread{};
  // work lives in this frame, which stays valid because the join below waits for the thread before
  // the function returns.
  int error = create(&thread, &attributes, startup_thread_main, &work);
  // Destroying the attributes after the call does not affect the thread that was created with
  // them.
  pthread_attr_destroy(&attributes);
  if (error != 0) shell::fatal("unable to create thread with 8MiB stack", std::strerror(error));
  pthread_join(thread, nullptr);
  // The context is set here because startup_thread_main emplaces it before returning, and the join
  // waits for that.
  return std::move(*work.context);
}

void run() {
  // Test builds trust their local stand-in for the site, in the window and in
  // the updater's downloads; releases trust the system's store alone.
  const std::string test_ca_file = settings::TEST_CA_FILE;
  shell::Builder builder;
  builder.add_service(shell::single_instance_service(on_second_instance))
      .add_service(shell::deep_link_service())
      .add_service(shell::opener_service(shell::LinkInterception::On))
      .add_service(shell::window_state_service())
      .add_service(shell::updater_service(test_ca_file))
      .add_service(shell::dialog_service())
      .setup(setup_app);
  if (!test_ca_file.empty()) {
    builder.trust_certificate(settings::SITE_HOST, test_ca_file);
  }

  AppContext context = build_on_startup_thread(embedded_assets());
  auto ran = builder.run(std::move(context));
  // builder.run comes back only with an error or when the loop ends, and both end the process
  // here, which keeps run() from returning.
  shell::fatal("error while running Quillory",
               ran.is_error() ? ran.error().description : "the event loop ended");
}

}  // namespace quillory
