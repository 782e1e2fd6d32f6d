// The shortcut service's group on the page API object, injected right after it. Every call of this
// group is refused by the access list; it is here so that the page API has the same shape as the
// shortcut service offers it.
(() => {
  'use strict';
  const api = window.nesk;
  if (!api || Object.isFrozen(api)) return;
  const call = (cmd, args) => api.invoke('plugin:global-shortcut|' + cmd, args);
  const group = Object.freeze({
    isRegistered: (shortcut) => call('is_registered', { shortcut }),
    register: (shortcuts) => call('register', { shortcuts: [].concat(shortcuts) }),
    registerAll: (shortcuts) => call('register_all', { shortcuts }),
    unregister: (shortcuts) => call('unregister', { shortcuts: [].concat(shortcuts) }),
    unregisterAll: () => call('unregister_all', {}),
  });
  Object.defineProperty(api, 'globalShortcut',
                        { value: group, enumerable: true, writable: false, configurable: false });
  Object.freeze(api);
})();
