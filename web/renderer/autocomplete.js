'use strict';
// Path completion under an add input: a stand-in with inert operations for now.

function createPathAutocomplete(inputEl, dropdownEl, getBasePath) {
  return {
    update: async () => {},
    handleKeydown: () => false,
    hide: () => {},
  };
}
