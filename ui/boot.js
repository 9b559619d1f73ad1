document.documentElement.dataset.booted = "1";
