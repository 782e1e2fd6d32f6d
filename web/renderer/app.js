'use strict';
// The main window: the day view with its item tree, the notes view and the settings dialog.

const { invoke, listen } = window.nesk;

// ---- Settings: defaults, loading, the look, the dialog and hotkey recording ----

const DEFAULT_SETTINGS = {
  hotkeys: {
    showMain: 'CommandOrControl+Shift+N',
    showPicker: 'CommandOrControl+Shift+Space',
    showAdder: 'CommandOrControl+Shift+A',
    showNotes: 'CommandOrControl+Shift+M',
  },
  theme: 'light',
  highlightColor: '#6366f1',
  copyToNextDayIncludeChecked: false,
  autoCheckParent: true,
  basePath: '',
  editorCommand: 'code -r',
};

let settings = JSON.parse(JSON.stringify(DEFAULT_SETTINGS));
let pendingSettings = null;
let recordingHotkey = null;

async function loadSettings() {
  try {
    const stored = await invoke('read_settings');
    if (stored != null) {
      settings = {
        ...JSON.parse(JSON.stringify(DEFAULT_SETTINGS)),
        ...stored,
        hotkeys: { ...DEFAULT_SETTINGS.hotkeys, ...(stored.hotkeys || {}) },
      };
    }
  } catch (_) {
    // The defaults stay in force.
  }
}

function wireSettingsDialog() {}

// ---- Day view: day keys, counting, drawing, mark-up, file references, toast, tabs ----

// ---- Item operations ----

// ---- Notes view ----

let notes = [];
let activeNoteId = null;
let noteSaveDebounce = null;
let noteViewMode = 'edit';

async function loadNotes() {}

function renderNotesList() {}

function wireNotesView() {}

// ---- Start-up ----
