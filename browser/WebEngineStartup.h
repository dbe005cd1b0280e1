// The web engine's start-up rules: whether it can start here at all (its
// helper program, its sandbox under root) and the choices it reads once when
// it starts (software drawing where OpenGL is software, raster threads, the
// saver's own scheme for local pages, offline).
#pragma once

namespace browser {

// Throws TEmbeddedWBError, with what the user can do about it, when the
// engine could not start here.
void CheckEngineCanStart();

// The engine reads these choices when it starts, so they are made once,
// before the first page.
void PrepareEngine();

// Asks PrepareEngine to keep the engine off the network altogether, in its
// network layer: workers, WebSocket, WebTransport and WebRTC reach the
// network without any request the interceptor sees, and the engine has no
// switch per page for them. Without effect once the engine has started.
void KeepEngineOffline();

} // namespace browser
