import { EnterpriseProvider } from "../account/EnterpriseProvider";
import { I18nProvider } from "../i18n";
import { MainApp } from "./MainApp";

// The component tree: the language provider, the enterprise account inside
// it, the main window inside that.
export function AppRoot() {
  return (
    <I18nProvider>
      <EnterpriseProvider>
        <MainApp />
      </EnterpriseProvider>
    </I18nProvider>
  );
}
