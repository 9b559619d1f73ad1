// The shell's script bridge (window.tovrel): `invoke` calls a back-end command with one
// argument object and answers a promise of its JSON answer, rejected with the error text;
// `listen` subscribes to an event, whose handler gets { payload }; `appVersion` asks the
// shell for the program's version. The window's file drags arrive as the events drag-enter,
// drag-leave and drag-drop (payload { paths }).

const bridge = () => globalThis.tovrel || null;

export function invoke(cmd, args = {}) {
  const b = bridge();
  if (!b) return Promise.reject("The program's bridge is missing");
  return b.invoke(cmd, args);
}

export function listen(event, handler) {
  const b = bridge();
  if (b) b.listen(event, handler);
}

export function appVersion() {
  const b = bridge();
  return b ? b.version() : Promise.reject("The program's bridge is missing");
}
