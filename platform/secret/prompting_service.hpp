#pragma once
// A SecretService whose prompts (unlocking a keyring, creating one) this program runs itself:
// a dismissed prompt is an error rather than an empty answer, cancelling ends the call at once
// (the daemon's prompt stays up for the person), and the call that waits is told when the daemon
// shows a prompt.
#include <libsecret/secret.h>

#include <functional>

namespace parvel {

GType prompting_service_get_type();

// Runs `shown` on the calling loop each time the daemon has shown a prompt for a call made with
// `cancellable`. `shown` must outlive its use: forget_prompts() before it goes.
void watch_prompts(GCancellable* cancellable, std::function<void()>* shown);
void forget_prompts(GCancellable* cancellable);

}  // namespace parvel
