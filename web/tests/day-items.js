'use strict';
// Fixtures shared by the page tests of the small windows: today's day key and items.

function todayKey() {
  const now = new Date();
  const pad = (n) => String(n).padStart(2, '0');
  return `${now.getFullYear()}-${pad(now.getMonth() + 1)}-${pad(now.getDate())}`;
}

const item = (id, text, children = [], checked = false) => ({ id, text, checked, children });

module.exports = { todayKey, item };
