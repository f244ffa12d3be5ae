import { StrictMode, useEffect, useState } from 'react';
import { createRoot } from 'react-dom/client';
import './styles.css';

declare global {
  interface Window {
    __PARVEL_HOST__?: { invoke(cmd: string, args: Record<string, unknown>): Promise<unknown> };
  }
}

// Placeholder until the real page lands: proves the host bridge end to end.
function App() {
  const [info, setInfo] = useState<string>('');
  useEffect(() => {
    window.__PARVEL_HOST__?.invoke('app_info', {}).then(
      (v) => setInfo(JSON.stringify(v)),
      (e) => setInfo(typeof e === 'string' ? e : JSON.stringify(e)),
    );
  }, []);
  return (
    <main>
      <h1>Parvel</h1>
      <p id="app-info">{info}</p>
    </main>
  );
}

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
