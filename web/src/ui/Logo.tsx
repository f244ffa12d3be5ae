/** The product logo: a screen with a picture and a green light, on a blue-violet square. */
export function Logo({ size = 28 }: { size?: number }) {
  return (
    <svg viewBox="0 0 1024 1024" width={size} height={size} aria-hidden="true">
      <defs>
        <linearGradient id="logo-bg" x1="0" y1="0" x2="1" y2="1">
          <stop offset="0" stopColor="#4d8dff" />
          <stop offset="1" stopColor="#7a5cff" />
        </linearGradient>
      </defs>
      <rect x="48" y="48" width="928" height="928" rx="220" fill="url(#logo-bg)" />
      <rect x="196" y="262" width="632" height="440" rx="64" fill="none" stroke="#fff" strokeWidth="56" />
      <rect x="500" y="470" width="252" height="160" rx="30" fill="#fff" />
      <circle cx="752" cy="470" r="66" fill="#3ddc84" stroke="#fff" strokeWidth="26" />
      <rect x="396" y="770" width="232" height="52" rx="26" fill="#fff" />
    </svg>
  );
}
