import logo from './logo.svg?raw';

// One picture for the page and the program's icons (the build renders the icons from this file);
// a data URL, because the page is served as exactly one document, one script and one style sheet.
const source = `data:image/svg+xml,${encodeURIComponent(logo)}`;

/** The product logo: a screen with a picture and a green light, on a blue-violet square. */
export function Logo({ size = 28 }: { size?: number }) {
  return <img src={source} width={size} height={size} alt="" aria-hidden="true" />;
}
