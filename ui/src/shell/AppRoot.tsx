import { I18nProvider } from "../i18n";
import { MainApp } from "./MainApp";

// The component tree: the language provider around the main window. The
// enterprise-account provider goes between them once the account exists.
export function AppRoot() {
  return (
    <I18nProvider>
      <MainApp />
    </I18nProvider>
  );
}
