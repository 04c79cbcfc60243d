// Menu handlers of the demo web interface: every global object, method and
// function that the shell's menu scripts call. Each call is recorded by the demo
// backend and shown in the element "last-menu-action" when the page has one.
// There is never an open project here, so the project scripts take their
// fallbacks.
// Generated from the shell's menu action table by the build target
// update_menu_handlers_js; edit the table, not this file.
(function () {
  'use strict';

  function record(name) {
    const shown = document.getElementById('last-menu-action');
    if (shown) shown.textContent = name;
    return fetch('/demo/record', {method: 'POST', body: JSON.stringify({menu: name})})
      .catch(() => undefined);
  }

  function handlerObject(object, methods) {
    const handlers = {};
    for (const method of methods) handlers[method] = () => record(object + '.' + method);
    window[object] = handlers;
  }

  function pageFunctions(names) {
    for (const name of names) window[name] = () => record(name);
  }

  handlerObject('menuHandlers', [
    'open', 'manageProjects', 'save', 'saveAs', 'importCSV', 'importExcel', 'importInstrument',
    'importDatabase', 'export', 'newWorkflow', 'templateStandard', 'templateGeographic',
    'templatePurification', 'templateCustom', 'saveWorkflow', 'saveWorkflowAs', 'saveProject',
    'loadWorkflow', 'loadProject', 'duplicateTab', 'importOstrane', 'runWorkflow',
    'validateWorkflow', 'exportWorkflowImage', 'shareWorkflow', 'workflowHistory', 'undo',
    'redo', 'zoomIn', 'zoomOut', 'zoomReset', 'fullscreen', 'toggleTheme', 'quickAnalysis',
    'recentAnalyses', 'compareSamples', 'batchAnalysis', 'searchSamples', 'advancedFilters',
    'isotopeCalculator', 'unitConverter', 'dataValidation', 'pythonConsole', 'pluginsManager',
    'browsePlugins', 'myPlugins', 'installPlugin', 'pluginSettings', 'checkPluginUpdates',
    'createPlugin', 'pluginDocumentation', 'addSampleManual', 'manageSamples',
    'importBatchSamples', 'exportSelection', 'manageGeochem', 'moleculeCatalogue',
    'normalizeData', 'viewArchives', 'cleanDatabase', 'backupDatabase', 'restoreDatabase',
    'verifyReferenceDatabases', 'importReferenceDatabase', 'elements', 'addElement', 'crm',
    'addCrm', 'importGeoremCrm', 'statsCrm', 'compareCrm', 'importExportCrm',
    'activateProtection', 'protectionStatus', 'settingProtection', 'regenerateRecovery',
    'ostxVerifyFile', 'ostxPkiStatus', 'ostxExport', 'ostxImport', 'ostxSignFile', 'ostxMyCert',
    'ostxRequestCert', 'ostxRenewCert', 'ostxKeyringManage', 'ostxExportEncrypted',
    'documentation', 'tutorials', 'keyboardShortcuts', 'checkUpdates', 'changelog', 'reportBug',
    'contactSupport', 'trainingVideos', 'communityForum', 'about', 'usageLicense', 'newProject',
    'closeProject',
  ]);

  handlerObject('dataMenuHandlers', [
    'downloadCSVTemplate',
  ]);

  handlerObject('standardsMenuHandlers', [
    'openStandardsManager', 'addStandard',
  ]);

  handlerObject('userMenuHandlers', [
    'showProfile', 'showSecurity', 'showPreferences', 'showUserManagement', 'showLogsAudit',
    'showSystemConfig', 'lockSession', 'logout',
  ]);

  handlerObject('protectionMenuHandlers', [
    'showAuditLogs', 'showCodeProtection',
  ]);

  handlerObject('projectMenu', [
    'showNewProjectModal', 'closeProject', 'init', 'exportProject',
  ]);

  pageFunctions([
    'showNotification', 'showPreferencesModal', 'showQuickNormalizationModal',
    'showAutoNormalizationSettings',
  ]);
})();
