// The command buttons (data-do) of the sidebar, list, list header and status bar.
// Commands: refresh.
import { invoke } from "./bridge.js";
import { $ } from "./dom.js";
import { S } from "./state.js";
import { openModal } from "./modal.js";
import { compose } from "./composer.js";
import { installUpdate, openRunningNews, renderStatus, reportProblem } from "./status.js";
import { toggleTheme } from "./prefs.js";
import { openSettings, renderSettings } from "./settings.js";
import { openAccountDialog, emptyTrash } from "./others.js";

export function doCmd(name, button) {
  switch (name) {
    case "compose":
      return compose();
    case "account":
      return openAccountDialog(0);
    case "keys":
      return openModal("m-keys");
    case "bug":
      return reportProblem();
    case "emptytrash":
      return emptyTrash();
    case "news":
      return openRunningNews();
    case "theme":
      toggleTheme();
      if (S.insettings) renderSettings();
      return;
    case "settings":
      return openSettings();
    case "rail":
      return $("#app").classList.toggle("drawer");
    case "refresh":
      invoke("refresh").catch(() => {});
      for (const s of S.statusInfo.accounts) {
        if (s.state === "ok") Object.assign(s, { state: "syncing", message: "Checking for new mail…" });
      }
      return renderStatus();
    case "update":
      return installUpdate();
    case "fixacc": {
      const id = Number(button && button.dataset.acc);
      if (Number.isInteger(id) && id !== 0) openAccountDialog(id);
      return;
    }
  }
}
