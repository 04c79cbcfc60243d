/*
 * Maps each menu id to what a click does. kActions holds one constant row per id, built through
 * the call, user, special and quit helpers, and find_menu_action searches those rows in order.
 * page_script turns a row into JavaScript for the page: HandlerObject and OptionalMethod rows are
 * assembled from their object and method, Special rows carry a finished script, and Quit rows give
 * an empty string. kSpecialCallees is kept by hand beside the Special scripts, so it has to change
 * whenever one of those scripts calls a different page function.
 */
#include "menu/actions.hpp"

#include <algorithm>

namespace ostrane::menu {
namespace {

// These five names are global objects of the page. The generated scripts test for them and call
// them through window.
constexpr std::string_view kMenuHandlers = "menuHandlers";
constexpr std::string_view kStandardsMenuHandlers = "standardsMenuHandlers";
constexpr std::string_view kProtectionMenuHandlers = "protectionMenuHandlers";
constexpr std::string_view kDataMenuHandlers = "dataMenuHandlers";
constexpr std::string_view kUserMenuHandlers = "userMenuHandlers";

// A row whose script tests only for the object. For example, call("open", "Ouvrir", kMenuHandlers,
// "open") later gives "if (window.menuHandlers) window.menuHandlers.open()".
constexpr MenuAction call(std::string_view id, std::string_view name, std::string_view object,
                          std::string_view method) {
    // The trailing {} leaves script empty; only Special rows use that field.
    return {id, name, ActionKind::HandlerObject, object, method, {}};
}
// User rows always target userMenuHandlers and also test for the method, so a page lacking either
// one does nothing.
constexpr MenuAction user(std::string_view id, std::string_view name, std::string_view method) {
    return {id, name, ActionKind::OptionalMethod, kUserMenuHandlers, method, {}};
}
// The script is kept word for word; object and method stay empty, and page_script ignores them for
// this kind.
constexpr MenuAction special(std::string_view id, std::string_view name, std::string_view script) {
    return {id, name, ActionKind::Special, {}, {}, script};
}
// Carries no object, method or script, so page_script returns an empty string for it.
constexpr MenuAction quit(std::string_view id, std::string_view name) {
    return {id, name, ActionKind::Quit, {}, {}, {}};
}

// Row order is the order menu_actions exposes and find_menu_action searches, so if an id were
// listed twice only its first row could be found. Each call() row targets menuHandlers except
// download_csv_template (dataMenuHandlers), standards and add_standard (standardsMenuHandlers),
// and audit_logs and code_protection (protectionMenuHandlers). The eight user() rows all go to
// userMenuHandlers. The Special scripts fall back in steps: new_project and close_project try
// projectMenu before menuHandlers. export_project shows a warning notification when no project is
// open. Both normalization rows go to /standardization when their modal function is absent.
constexpr MenuAction kActions[] = {
    special("new_project", "Nouveau projet",
            "if (window.projectMenu) window.projectMenu.showNewProjectModal(); else if (window.menuHandlers) window.menuHandlers.newProject();"),
    call("open", "Ouvrir", kMenuHandlers, "open"),
    call("manage_projects", "Gérer les projets", kMenuHandlers, "manageProjects"),
    special("close_project", "Fermer projet",
            "if (window.projectMenu && window.projectMenu.hasProject) window.projectMenu.closeProject().then(() => window.projectMenu.init()); else if (window.menuHandlers) window.menuHandlers.closeProject();"),
    call("save", "Sauvegarder", kMenuHandlers, "save"),
    call("save_as", "Sauvegarder sous", kMenuHandlers, "saveAs"),
    call("import_csv", "Import CSV", kMenuHandlers, "importCSV"),
    call("import_excel", "Import Excel", kMenuHandlers, "importExcel"),
    call("import_instrument", "Import instrument", kMenuHandlers, "importInstrument"),
    call("import_database", "Import base de données", kMenuHandlers, "importDatabase"),
    call("export", "Exporter résultats", kMenuHandlers, "export"),
    special("export_project", "Exporter projet (.cvx)",
            "if (window.projectMenu && window.projectMenu.hasProject) window.projectMenu.exportProject(); else showNotification('Aucun projet actif', 'warning');"),
    quit("quit", "Quitter"),
    special("tressel", "Ostrane Tressel", "window.location.href = '/advanced_analysis'"),
    call("new_workflow", "Nouveau workflow", kMenuHandlers, "newWorkflow"),
    call("template_standard", "Template - Analyse standard", kMenuHandlers, "templateStandard"),
    call("template_geographic", "Template - Traçabilité géographique", kMenuHandlers, "templateGeographic"),
    call("template_purification", "Template - Purification", kMenuHandlers, "templatePurification"),
    call("template_custom", "Template - Personnalisé", kMenuHandlers, "templateCustom"),
    call("save_workflow", "Sauvegarder workflow", kMenuHandlers, "saveWorkflow"),
    call("save_workflow_as", "Sauvegarder workflow sous", kMenuHandlers, "saveWorkflowAs"),
    call("save_project", "Sauvegarder projet", kMenuHandlers, "saveProject"),
    call("load_workflow", "Charger workflow", kMenuHandlers, "loadWorkflow"),
    call("load_project", "Charger projet", kMenuHandlers, "loadProject"),
    call("duplicate_tab", "Dupliquer onglet", kMenuHandlers, "duplicateTab"),
    call("import_ostrane", "Importer .ostrane", kMenuHandlers, "importOstrane"),
    call("run_workflow", "Exécuter workflow", kMenuHandlers, "runWorkflow"),
    call("validate_workflow", "Valider workflow", kMenuHandlers, "validateWorkflow"),
    call("export_workflow_image", "Exporter workflow en image", kMenuHandlers, "exportWorkflowImage"),
    call("share_workflow", "Partager workflow", kMenuHandlers, "shareWorkflow"),
    call("workflow_history", "Historique workflow", kMenuHandlers, "workflowHistory"),
    special("exit_tressel", "Quitter Tressel", "window.location.href = '/'"),
    call("undo", "Annuler", kMenuHandlers, "undo"),
    call("redo", "Rétablir", kMenuHandlers, "redo"),
    special("preferences", "Préférences",
            "if (typeof window.showPreferencesModal === 'function') { window.showPreferencesModal(); } else { console.error('showPreferencesModal not found'); }"),
    call("zoom_in", "Zoom avant", kMenuHandlers, "zoomIn"),
    call("zoom_out", "Zoom arrière", kMenuHandlers, "zoomOut"),
    call("zoom_reset", "Zoom par défaut", kMenuHandlers, "zoomReset"),
    call("fullscreen", "Plein écran", kMenuHandlers, "fullscreen"),
    call("toggle_theme", "Toggle theme", kMenuHandlers, "toggleTheme"),
    call("quick_analysis", "Analyse rapide", kMenuHandlers, "quickAnalysis"),
    call("recent_analyses", "Analyses récentes", kMenuHandlers, "recentAnalyses"),
    call("compare_samples", "Comparer échantillons", kMenuHandlers, "compareSamples"),
    call("batch_analysis", "Analyse par lot", kMenuHandlers, "batchAnalysis"),
    call("search_samples", "Recherche échantillons", kMenuHandlers, "searchSamples"),
    call("advanced_filters", "Filtres avancés", kMenuHandlers, "advancedFilters"),
    call("isotope_calculator", "Calculatrice isotopique", kMenuHandlers, "isotopeCalculator"),
    call("unit_converter", "Convertisseur unités", kMenuHandlers, "unitConverter"),
    call("data_validation", "Validation données", kMenuHandlers, "dataValidation"),
    call("python_console", "Console Python", kMenuHandlers, "pythonConsole"),
    call("plugins_manager", "Gestionnaire de plugins", kMenuHandlers, "pluginsManager"),
    call("browse_plugins", "Parcourir bibliothèque plugins", kMenuHandlers, "browsePlugins"),
    call("my_plugins", "Mes plugins installés", kMenuHandlers, "myPlugins"),
    call("install_plugin", "Installer un plugin", kMenuHandlers, "installPlugin"),
    call("plugin_settings", "Paramètres des plugins", kMenuHandlers, "pluginSettings"),
    call("check_plugin_updates", "Vérifier mises à jour plugins", kMenuHandlers, "checkPluginUpdates"),
    call("create_plugin", "Créer un plugin", kMenuHandlers, "createPlugin"),
    call("plugin_documentation", "Documentation développeurs plugins", kMenuHandlers, "pluginDocumentation"),
    call("add_sample_manual", "Ajouter échantillon", kMenuHandlers, "addSampleManual"),
    call("manage_samples", "Gérer échantillons", kMenuHandlers, "manageSamples"),
    call("import_batch_samples", "Import batch échantillons", kMenuHandlers, "importBatchSamples"),
    call("download_csv_template", "Télécharger modèle CSV", kDataMenuHandlers, "downloadCSVTemplate"),
    call("export_selection", "Export sélection", kMenuHandlers, "exportSelection"),
    call("manage_geochem", "Concentrations élémentaires", kMenuHandlers, "manageGeochem"),
    call("molecule_catalogue", "Catalogue molécules", kMenuHandlers, "moleculeCatalogue"),
    call("normalize_data", "Normaliser données", kMenuHandlers, "normalizeData"),
    call("view_archives", "Voir archives", kMenuHandlers, "viewArchives"),
    call("clean_database", "Nettoyer BDD", kMenuHandlers, "cleanDatabase"),
    call("backup_database", "Backup BDD", kMenuHandlers, "backupDatabase"),
    call("restore_database", "Restore BDD", kMenuHandlers, "restoreDatabase"),
    call("verify_reference_databases", "Vérifier bases de référence (en ligne)", kMenuHandlers, "verifyReferenceDatabases"),
    call("import_reference_database", "Importer une base de référence", kMenuHandlers, "importReferenceDatabase"),
    call("standards", "Standards isotopiques", kStandardsMenuHandlers, "openStandardsManager"),
    call("add_standard", "Ajouter standard", kStandardsMenuHandlers, "addStandard"),
    special("normalization", "Standardisation",
            "if (typeof window.showQuickNormalizationModal === 'function') { window.showQuickNormalizationModal(); } else { window.location.href = '/standardization'; }"),
    special("auto_normalize", "Standardisation automatique",
            "if (typeof window.showAutoNormalizationSettings === 'function') { window.showAutoNormalizationSettings(); } else { window.location.href = '/standardization'; }"),
    call("elements", "Gérer les éléments", kMenuHandlers, "elements"),
    call("add_element", "Ajouter un élément", kMenuHandlers, "addElement"),
    call("crm", "Liste CRM", kMenuHandlers, "crm"),
    call("add_crm", "Ajouter CRM", kMenuHandlers, "addCrm"),
    call("import_georem_crm", "Import Georem", kMenuHandlers, "importGeoremCrm"),
    call("stats_crm", "Statistiques CRM", kMenuHandlers, "statsCrm"),
    call("compare_crm", "Comparaison CRM", kMenuHandlers, "compareCrm"),
    call("import_export_crm", "Import/Export CRM", kMenuHandlers, "importExportCrm"),
    user("my_profile", "Mon Profil", "showProfile"),
    user("security", "Sécurité", "showSecurity"),
    user("preferences_user", "Préférences utilisateur", "showPreferences"),
    user("user_management", "Gestion utilisateurs", "showUserManagement"),
    user("logs_audit", "Logs & Audit", "showLogsAudit"),
    user("system_config", "Configuration système", "showSystemConfig"),
    user("lock_session", "Verrouiller session", "lockSession"),
    user("logout", "Déconnexion", "logout"),
    call("activate_protection", "Activer protection", kMenuHandlers, "activateProtection"),
    call("protection_status", "Vérifier protection", kMenuHandlers, "protectionStatus"),
    call("setting_protection", "Paramètres protection", kMenuHandlers, "settingProtection"),
    call("regenerate_recovery", "Régénérer la clé de récupération", kMenuHandlers, "regenerateRecovery"),
    call("audit_logs", "Audit & Logs", kProtectionMenuHandlers, "showAuditLogs"),
    call("code_protection", "Code & Propriété Intellectuelle", kProtectionMenuHandlers, "showCodeProtection"),
    call("ostx_verify_file", "Vérifier fichier .ostx", kMenuHandlers, "ostxVerifyFile"),
    call("ostx_pki_status", "Statut PKI Ostrane", kMenuHandlers, "ostxPkiStatus"),
    call("ostx_export_ostx", "Export .ostx", kMenuHandlers, "ostxExport"),
    call("ostx_import_ostx", "Import .ostx", kMenuHandlers, "ostxImport"),
    call("ostx_sign_file", "Signer fichier .ostx", kMenuHandlers, "ostxSignFile"),
    call("ostx_my_cert", "Mon certificat laboratoire", kMenuHandlers, "ostxMyCert"),
    call("ostx_request_cert", "Demander certificat", kMenuHandlers, "ostxRequestCert"),
    call("ostx_renew_cert", "Renouveler certificat", kMenuHandlers, "ostxRenewCert"),
    call("ostx_keyring_manage", "Carnet de clés OSTX", kMenuHandlers, "ostxKeyringManage"),
    call("ostx_export_encrypted", "Export chiffré OSTX", kMenuHandlers, "ostxExportEncrypted"),
    call("documentation", "Documentation", kMenuHandlers, "documentation"),
    call("tutorials", "Tutoriels", kMenuHandlers, "tutorials"),
    call("keyboard_shortcuts", "Raccourcis clavier", kMenuHandlers, "keyboardShortcuts"),
    call("check_updates", "Vérifier mises à jour", kMenuHandlers, "checkUpdates"),
    call("changelog", "Changelog", kMenuHandlers, "changelog"),
    call("report_bug", "Signaler bug", kMenuHandlers, "reportBug"),
    call("contact_support", "Contacter support", kMenuHandlers, "contactSupport"),
    call("training_videos", "Vidéos formation", kMenuHandlers, "trainingVideos"),
    call("community_forum", "Forum communauté", kMenuHandlers, "communityForum"),
    call("about", "À propos", kMenuHandlers, "about"),
    call("license", "Licence d'utilisation", kMenuHandlers, "usageLicense"),
};

// Each entry is a page function that some Special script in kActions calls: an object with a
// method, or an empty object for a global function. closeProject appears under both projectMenu
// and menuHandlers because close_project falls back from one to the other. Page navigation and
// console.error are not listed, since the browser supplies them rather than the web interface.
constexpr PageCallee kSpecialCallees[] = {
    {"projectMenu", "showNewProjectModal"},
    {"projectMenu", "closeProject"},
    {"projectMenu", "init"},
    {"projectMenu", "exportProject"},
    {kMenuHandlers, "newProject"},
    {kMenuHandlers, "closeProject"},
    {{}, "showNotification"},
    {{}, "showPreferencesModal"},
    {{}, "showQuickNormalizationModal"},
    {{}, "showAutoNormalizationSettings"},
};

}  // namespace

// The span views the static array, so it stays valid for the whole run of the program.
std::span<const MenuAction> menu_actions() { return kActions; }

// A linear scan with exact string_view equality: "Open" or "open " finds nothing. The pointer
// returned refers into the static table.
const MenuAction* find_menu_action(std::string_view menu_id) {
    const auto* found = std::find_if(std::begin(kActions), std::end(kActions),
                                     [&](const MenuAction& action) { return action.id == menu_id; });
    // find_if gives the end iterator when no id matches; that case is turned here into nullptr.
    return found == std::end(kActions) ? nullptr : found;
}

// For example, the open row gives "Menu: Ouvrir". Quit rows get a log line too, even though they
// have no script.
std::string log_line(const MenuAction& action) { return "Menu: " + std::string(action.name); }

// Copies object and method into strings first so the pieces can be joined with +. For Special and
// Quit rows they are empty and go unused.
std::string page_script(const MenuAction& action) {
    const std::string object(action.object);
    const std::string method(action.method);
    switch (action.kind) {
        case ActionKind::HandlerObject:
            // For call("zoom_in", …, "zoomIn") this gives "if (window.menuHandlers)
            // window.menuHandlers.zoomIn()". When menuHandlers is absent the page does nothing.
            // When the object exists but lacks the method, the call throws in the page.
            return "if (window." + object + ") window." + object + "." + method + "()";
        case ActionKind::OptionalMethod:
            // Optional chaining makes the guard false when either the object or the method is
            // missing. For example, user("logout", …) yields "if (window.userMenuHandlers?.logout)
            // window.userMenuHandlers.logout();".
            return "if (window." + object + "?." + method + ") window." + object + "." + method + "();";
        case ActionKind::Special:
            // Returned as written, so the script's own guards and fallbacks decide what runs in
            // the page.
            return std::string(action.script);
        case ActionKind::Quit:
            // Quit leaves the switch and reaches the empty return below; so does any value outside
            // the four enumerators.
            break;
    }
    return {};
}

// Like menu_actions, a view of a static array, in declaration order.
std::span<const PageCallee> special_script_callees() { return kSpecialCallees; }

}  // namespace ostrane::menu
