'use strict';
// Path completion: placeholder, loaded by the main and quick-add pages.
