// The page's cleaner for quoting mail, bundled by the test build into a script that the
// reader's test runs inside the real program's page: it quotes hostile mail as the composer
// does, in the page's own engine and DOM.
import { cleanHtml } from "../../ui/src/base/clean.js";

globalThis.__quoteProbe = (html) => cleanHtml(html, false, true);
