// Placeholder: the menu's handler objects (window.menuHandlers and the others)
// are defined here. Each handler calls window.demoMenuAction(name) so that the
// page shows which menu action arrived.
