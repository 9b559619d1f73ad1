// The page's change topics. Every store announces the topics of what it changed; the app's
// render table is the one listener and draws each view once for the topics of one turn.
// Topics: "accounts", "oauth", "folders", "counts", "view", "list", "ticks", "open", "thread", "tools",
// "composer", "prefs", "page", "settings", "templates", "status", "update", "layout".
let listener = () => {};
let flusher = () => {};

export function announce(...topics) {
  listener(topics);
}

// The app's render table takes the announcements, and offers to draw what is pending at once.
export function listenTopics(onTopics, flush) {
  listener = onTopics;
  flusher = flush;
}

// Draws the pending views now, for code that goes on with the DOM they produce (focusing a
// field the composer just drew, scrolling a row into view).
export const flushRenders = () => flusher();

// A listener whose changes are drawn before it returns: the page's input and the back end's
// events show their effect at once, to the next event or script.
export const drawn =
  (fn) =>
  (...args) => {
    try {
      return fn(...args);
    } finally {
      flusher();
    }
  };
