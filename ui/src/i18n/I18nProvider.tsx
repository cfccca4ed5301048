import { createContext, useCallback, useContext, useEffect, useMemo, useState, type ReactNode } from "react";
import { loadSettings } from "../platform/nativeApi";
import { updateSettings } from "../platform/settingsFile";
import { translate, type TranslationKey, type TranslationValues } from "./dictionary";
import { isLanguage, type Language } from "./types";

export const LANGUAGE_STORAGE_KEY = "quirel-language";

export interface I18nContextValue {
  lang: Language;
  setLang: (lang: Language) => void;
  t: (key: TranslationKey, vars?: TranslationValues) => string;
}

const outsideProvider: I18nContextValue = {
  lang: "en",
  setLang: () => {},
  t: (key) => key,
};

const I18nContext = createContext<I18nContextValue>(outsideProvider);

function storedLanguage(): Language {
  const stored = localStorage.getItem(LANGUAGE_STORAGE_KEY);
  return isLanguage(stored) ? stored : "en";
}

export function I18nProvider({ children }: { children: ReactNode }) {
  const [lang, setLangState] = useState<Language>(storedLanguage);

  useEffect(() => {
    loadSettings().then(
      (settings) => {
        const language = settings?.language;
        if (!isLanguage(language)) return;
        setLangState(language);
        localStorage.setItem(LANGUAGE_STORAGE_KEY, language);
      },
      () => {},
    );
  }, []);

  const setLang = useCallback((next: Language) => {
    setLangState(next);
    localStorage.setItem(LANGUAGE_STORAGE_KEY, next);
    updateSettings({ language: next }).catch(() => {});
  }, []);

  const t = useCallback((key: TranslationKey, vars?: TranslationValues) => translate(lang, key, vars), [lang]);
  const value = useMemo(() => ({ lang, setLang, t }), [lang, setLang, t]);
  return <I18nContext.Provider value={value}>{children}</I18nContext.Provider>;
}

export function useI18n(): I18nContextValue {
  return useContext(I18nContext);
}
