// Runs before the page draws: the splash follows the theme chosen in the settings.
try {
  var t = localStorage.getItem("tovrel-theme");
  if (t === "dark" || t === "light") document.documentElement.classList.add("splash-" + t);
} catch (e) {}
