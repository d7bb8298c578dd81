#pragma once
// The script every check of the real window installs before its own: `window.__pageReady()`
// resolves with the bridge mark the page sets on its body once its frame is up.

inline constexpr const char* kPageReadyScript = R"JS(window.__pageReady = () => new Promise((resolve) => {
  const done = () => document.body && document.body.dataset.bridge;
  if (done()) return resolve(done());
  new MutationObserver((_, observer) => {
    if (done()) { observer.disconnect(); resolve(done()); }
  }).observe(document.documentElement, { attributes: true, subtree: true });
});)JS";
