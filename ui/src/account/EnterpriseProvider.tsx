import { createContext, useCallback, useContext, useEffect, useMemo, useState, type ReactNode } from "react";
import {
  enterpriseChangePassword,
  enterpriseLoad,
  enterpriseLogin,
  enterpriseLogout,
  enterpriseRefreshModels,
  type EnterpriseSession,
} from "../platform/nativeApi";

export interface EnterpriseContextValue {
  session: EnterpriseSession | null;
  loading: boolean;
  isEnterprise: boolean;
  login: (code: string, account: string, password: string, base?: string) => Promise<void>;
  // True when the token's removal waits for a locked credential store.
  logout: () => Promise<boolean>;
  refreshModels: () => Promise<void>;
  changePassword: (oldPassword: string, newPassword: string) => Promise<void>;
}

const nothing = async () => {};

const EnterpriseContext = createContext<EnterpriseContextValue>({
  session: null,
  loading: true,
  isEnterprise: false,
  login: nothing,
  logout: async () => false,
  refreshModels: nothing,
  changePassword: nothing,
});

// The enterprise session as the host last reported it, for every component;
// loaded once at start, changed only by a login, a logout or a refresh.
export function EnterpriseProvider({ children }: { children: ReactNode }) {
  const [session, setSession] = useState<EnterpriseSession | null>(null);
  const [loading, setLoading] = useState(true);

  useEffect(() => {
    enterpriseLoad()
      .then(setSession, () => {})
      .finally(() => setLoading(false));
  }, []);

  const login = useCallback(async (code: string, account: string, password: string, base?: string) => {
    setSession(await enterpriseLogin(code, account, password, base));
  }, []);
  const logout = useCallback(async () => {
    const tokenWaits = (await enterpriseLogout()) !== null;
    setSession(null);
    return tokenWaits;
  }, []);
  const refreshModels = useCallback(async () => {
    const models = await enterpriseRefreshModels();
    setSession((current) => (current ? { ...current, models } : current));
  }, []);
  const changePassword = useCallback(async (oldPassword: string, newPassword: string) => {
    await enterpriseChangePassword(oldPassword, newPassword);
  }, []);

  const value = useMemo(
    () => ({ session, loading, isEnterprise: session !== null, login, logout, refreshModels, changePassword }),
    [session, loading, login, logout, refreshModels, changePassword],
  );
  return <EnterpriseContext.Provider value={value}>{children}</EnterpriseContext.Provider>;
}

export function useEnterprise(): EnterpriseContextValue {
  return useContext(EnterpriseContext);
}
